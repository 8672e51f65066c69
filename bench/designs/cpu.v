// P copies of a four-stage pipelined core (fetch, decode and register read, execute,
// write back) with an R x W register file and forwarding from execute and write back. Each
// core fetches the input instruction word mixed with its own LFSR, so the cores run different
// instruction streams even under constant inputs. The output folds every core's write-back
// value together.
//
// Instruction: op[3:0] rd[7:4] rs1[11:8] rs2[15:12] imm[31:16]; register 0 reads as zero.
`ifndef CPU_P
`define CPU_P 1
`endif
`ifndef CPU_W
`define CPU_W 16
`endif
`ifndef CPU_R
`define CPU_R 8
`endif
module cpu_core #(parameter W = 16, parameter R = 8, parameter [31:0] SEED = 32'h1) (
    input clk,
    input rst,
    input [31:0] instr,
    output reg [W-1:0] wb_value
);
    localparam RB = $clog2(R);
    localparam SB = $clog2(W);

    reg [31:0] lfsr;
    reg [31:0] if_instr;
    reg [W-1:0] regs [0:R-1];

    // Decode / register read.
    wire [3:0] id_op = if_instr[3:0];
    wire [RB-1:0] id_rd = if_instr[4 +: RB];
    wire [RB-1:0] id_rs1 = if_instr[8 +: RB];
    wire [RB-1:0] id_rs2 = if_instr[12 +: RB];
    wire [31:0] imm32 = {{16{if_instr[31]}}, if_instr[31:16]};
    wire [W-1:0] id_imm = imm32[W-1:0];

    reg [3:0] ex_op;
    reg [RB-1:0] ex_rd;
    reg [W-1:0] ex_a, ex_b, ex_imm;
    reg ex_we;
    reg [RB-1:0] wb_rd;
    reg wb_we;

    wire [W-1:0] ex_result;

    function [W-1:0] operand(input [RB-1:0] rs, input [W-1:0] from_file,
                             input fwd_ex, input [RB-1:0] ex_dst, input [W-1:0] ex_val,
                             input fwd_wb, input [RB-1:0] wb_dst, input [W-1:0] wb_val);
        begin
            if (rs == 0) operand = 0;
            else if (fwd_ex && ex_dst == rs) operand = ex_val;
            else if (fwd_wb && wb_dst == rs) operand = wb_val;
            else operand = from_file;
        end
    endfunction

    wire [W-1:0] id_a = operand(id_rs1, regs[id_rs1], ex_we, ex_rd, ex_result, wb_we, wb_rd,
                                wb_value);
    wire [W-1:0] id_b = operand(id_rs2, regs[id_rs2], ex_we, ex_rd, ex_result, wb_we, wb_rd,
                                wb_value);

    // Execute.
    reg [W-1:0] alu;
    always @(*) begin
        case (ex_op)
            4'd0: alu = ex_a + ex_b;
            4'd1: alu = ex_a - ex_b;
            4'd2: alu = ex_a & ex_b;
            4'd3: alu = ex_a | ex_b;
            4'd4: alu = ex_a ^ ex_b;
            4'd5: alu = ex_a << ex_b[SB-1:0];
            4'd6: alu = ex_a >> ex_b[SB-1:0];
            4'd7: alu = ex_a + ex_imm;
            4'd8: alu = {{(W-1){1'b0}}, ex_a < ex_b};
            4'd9: alu = ex_a ^ ex_imm;
            4'd10: alu = ex_imm;
            4'd11: alu = (ex_a == ex_b) ? ex_imm : ex_a;
            4'd12: alu = ex_a + (ex_b << 1);
            4'd13: alu = ~(ex_a | ex_b);
            4'd14: alu = ex_a - ex_imm;
            default: alu = ex_b;
        endcase
    end
    assign ex_result = alu;

    integer k;
    always @(posedge clk) begin
        if (rst) begin
            lfsr <= SEED;
            if_instr <= 0;
            ex_op <= 0;
            ex_rd <= 0;
            ex_a <= 0;
            ex_b <= 0;
            ex_imm <= 0;
            ex_we <= 0;
            wb_rd <= 0;
            wb_we <= 0;
            wb_value <= 0;
            for (k = 0; k < R; k = k + 1) regs[k] <= 0;
        end else begin
            lfsr <= {1'b0, lfsr[31:1]} ^ (lfsr[0] ? 32'h80200003 : 32'h0);
            if_instr <= instr ^ lfsr;
            ex_op <= id_op;
            ex_rd <= id_rd;
            ex_a <= id_a;
            ex_b <= id_b;
            ex_imm <= id_imm;
            ex_we <= id_rd != 0;
            wb_rd <= ex_rd;
            wb_we <= ex_we;
            wb_value <= ex_result;
            if (wb_we) regs[wb_rd] <= wb_value;
        end
    end
endmodule

module cpu #(parameter P = `CPU_P, parameter W = `CPU_W, parameter R = `CPU_R) (
    input clk,
    input rst,
    input [31:0] instr,
    output [W-1:0] y
);
    // Balanced XOR tree over the cores, heap-numbered as in mac.v.
    wire [W-1:0] fold [1:2*P-1];
    genvar i;
    generate
        for (i = 0; i < P; i = i + 1) begin : core
            cpu_core #(.W(W), .R(R), .SEED(32'h9E3779B9 * (i + 1))) u (
                .clk(clk), .rst(rst), .instr(instr), .wb_value(fold[P+i]));
        end
        for (i = 1; i < P; i = i + 1) begin : tree
            assign fold[i] = fold[2*i] ^ fold[2*i+1];
        end
    endgenerate
    assign y = fold[1];
endmodule
